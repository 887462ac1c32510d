// PLACEHOLDER until the command lands.
int main() { return 0; }
