// A plug-in whose Register_Rerered is a data symbol, not a function: calling
// it would jump into data.
extern "C" __attribute__((visibility("default"))) const unsigned char Register_Rerered[16] = {0xff, 0xff};
