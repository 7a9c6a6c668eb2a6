// Linked with every library the program links, and nothing of ours: what it
// loads is what the program loads, known before the program itself is linked.
int main() { return 0; }
