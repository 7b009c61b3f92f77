// A plug-in whose entry point throws a value that is not a std::exception.
extern "C" __attribute__((visibility("default"))) void Register_Rerered() { throw 42; }
