// disctool: shows and extracts what a GameCube disc image (ISO, GCM, RVZ, WIA) holds.
#include "disctool.h"

int main(int argc, char** argv) { return disctool::run(std::vector<std::string>(argv + 1, argv + argc)); }
