#pragma once

// The whole program: parse, load, list cameras or render; returns the exit code.
int runProgram(int argc, char** argv);
