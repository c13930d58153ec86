#include "converter_app.h"

// The one application object, alive for the whole process.
CConverterApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
