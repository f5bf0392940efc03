// The translation unit that builds the test programs' precompiled header
// (cmake/Vyx.cmake, vyxtestpch): the header is all it has.
int main() { return 0; }
