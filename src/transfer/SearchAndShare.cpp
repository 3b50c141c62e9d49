// Search of public files and the two share commands.
#include "main/Formwl.h"

void Formwl::Command2_Click() {}
void Formwl::toolbarSearch() {}
void Formwl::sharePublicly() {}
void Formwl::shareWithUser() {}
