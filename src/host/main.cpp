// Placeholder entry point until the host lands.
int main() { return 1; }
