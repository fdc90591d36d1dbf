// Nothing runs: the program exists to be linked with one library whole.
int main() { return 0; }
