// Baseline for the start-up benchmark: linked to exactly the libraries the application links, and
// does nothing else. Whatever the application's release verification costs beyond this is its own.
int main() { return 0; }
