// SPDX-License-Identifier: GPL-2.0-or-later
// Stands for a running OBS Studio in the installer tests: a process whose program is obs64.exe.
// It waits until the test ends it.
#include <windows.h>

int main()
{
  Sleep(INFINITE);
  return 0;
}
