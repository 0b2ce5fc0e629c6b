// The svk-tool commands; each takes the arguments after its own name.
#pragma once

int cmdInfo(int argc, char** argv);
int cmdCheck(int argc, char** argv);
int cmdRender(int argc, char** argv);
int cmdPlay(int argc, char** argv);
int cmdDrill(int argc, char** argv);
