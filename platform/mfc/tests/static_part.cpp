// The static library's own code; its string table is not referred to by name.
int MfcTestStaticPart() { return 1; }
