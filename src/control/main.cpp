// Process entry.  The roads the first words choose are wired in as their
// subsystems land.
int main() { return 0; }
