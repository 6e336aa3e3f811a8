/* no_console_launch.exe PROGRAM [SECONDS]: starts PROGRAM as Explorer does, with no console and no
   standard streams, waits for it (at most SECONDS, 60 unless told) and prints its exit status. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  STARTUPINFOW startup = {0};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(argv[1], NULL, NULL, NULL, FALSE, DETACHED_PROCESS, NULL, NULL, &startup,
                      &process)) {
    printf("cannot start: error %lu\n", GetLastError());
    return 3;
  }
  const DWORD seconds = argc > 2 ? (DWORD)_wtoi(argv[2]) : 60;
  if (WaitForSingleObject(process.hProcess, seconds * 1000) == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    printf("still running after %lu s\n", seconds);
    return 4;
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  printf("exit status %lu\n", status);
  return 0;
}
