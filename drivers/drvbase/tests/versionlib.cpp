// A module of the version tests: its code only, no resources.
int VersionTestModule() { return 0; }
