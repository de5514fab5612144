// vorlan-desktop: the VORLAN desktop shell.

#include "panic/process_main.h"
#include "shell/run.h"

namespace vorlan {

// The executable's entry function: the shell's run function, which never returns.
void desktop_main() { shell::run_shell(); }

}  // namespace vorlan

int main() { return vorlan::run_process_main(vorlan::desktop_main); }
