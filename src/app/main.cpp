#include "app/run.h"

int main() { return runProgram(); }
