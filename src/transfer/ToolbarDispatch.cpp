// The toolbar and the file menu of the main window.
#include "main/Formwl.h"

void Formwl::Toolbar1_ButtonClick(int) {}
void Formwl::a1_Click() {}
void Formwl::a2_Click() {}
void Formwl::a3_Click() {}
void Formwl::Command2_Click() {}
