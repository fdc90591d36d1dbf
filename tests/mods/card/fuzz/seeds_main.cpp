// The card fuzz target's seed corpus, written by the same code it fuzzes.
#include <string>

int writeSeeds(const std::string& dir);

int main(int argc, char** argv) { return argc == 2 ? writeSeeds(argv[1]) : 2; }
