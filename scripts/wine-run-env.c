/* Helper for scripts/wine-run, built by it with MinGW and run under Wine.
 *
 * Wine overwrites LOCALAPPDATA, TEMP, TMP and the like from its registry, so a
 * value exported on Linux never reaches the Windows program. This launcher
 * runs inside Wine, where it can change its own environment:
 *   SFE_WINRUN_SET_<NAME>=<value>   sets NAME to value,
 *   SFE_WINRUN_UNSET_<NAME>=1       removes NAME,
 * then starts the rest of its command line, unchanged, as a child with the
 * same standard handles, waits for it and exits with its exit code.
 * The child runs in a kill-on-close job: Wine makes it a separate Linux
 * process whose parent is init, so when a test runner kills this launcher on
 * a timeout, the job's closing is what ends the child too.
 * (cmd /c "set ...&& prog" would do the same, but cmd re-parses the command
 * line: quotes, &, ^, % in paths or arguments would change meaning.) */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static const wchar_t SET[] = L"SFE_WINRUN_SET_";
static const wchar_t UNSET[] = L"SFE_WINRUN_UNSET_";

/* Applies one SFE_WINRUN_* entry "PREFIXNAME=value", then removes it. */
static void apply(const wchar_t *entry, const wchar_t *prefix, BOOL set) {
  size_t plen = wcslen(prefix);
  const wchar_t *eq = wcschr(entry, L'=');
  wchar_t name[512], own[600];
  size_t nlen = eq ? (size_t)(eq - entry) - plen : 0;
  if (!eq || nlen == 0 || nlen >= 512) return;
  wmemcpy(name, entry + plen, nlen);
  name[nlen] = 0;
  SetEnvironmentVariableW(name, set ? eq + 1 : NULL);
  swprintf(own, 600, L"%ls%ls", prefix, name);
  SetEnvironmentVariableW(own, NULL);
}

int wmain(void) {
  /* A copy of the block: changing the environment below does not affect it. */
  wchar_t *block = GetEnvironmentStringsW();
  for (wchar_t *e = block; *e; e += wcslen(e) + 1) {
    if (!wcsncmp(e, SET, wcslen(SET))) apply(e, SET, TRUE);
    else if (!wcsncmp(e, UNSET, wcslen(UNSET))) apply(e, UNSET, FALSE);
  }
  FreeEnvironmentStringsW(block);

  /* Skip our own argv[0] as the C runtime does: quoted up to the next quote,
   * else up to white space. The rest is the program's command line. */
  wchar_t *p = GetCommandLineW();
  if (*p == L'"') {
    for (++p; *p && *p != L'"'; ++p) {}
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  if (!*p) {
    fputs("wine-run-env: no program given\n", stderr);
    return 125;
  }
  wchar_t *cmdline = _wcsdup(p); /* CreateProcessW may write to it */

  STARTUPINFOW si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE job = CreateJobObjectW(NULL, NULL);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit;
  ZeroMemory(&limit, sizeof limit);
  limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit);
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(NULL, cmdline, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &si, &pi)) {
    fprintf(stderr, "wine-run-env: cannot start %ls (error %lu)\n", cmdline, GetLastError());
    return 127;
  }
  AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  DWORD code = 1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  GetExitCodeProcess(pi.hProcess, &code);
  return (int)code;
}
