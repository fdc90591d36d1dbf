// Linked only: the program exists to show that its libraries resolve.
int main() { return 0; }
