// The svk-tool commands; each takes its own name (argv[0]) and the arguments
// after it, and reads them with readCommandLine (CommandLine.h).
#pragma once

int cmdInfo(int argc, char** argv);
int cmdCheck(int argc, char** argv);
int cmdRender(int argc, char** argv);
int cmdPlay(int argc, char** argv);
int cmdDrill(int argc, char** argv);
int cmdHistory(int argc, char** argv);
