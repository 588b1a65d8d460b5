// Preloaded into the tool: stops it when it changes its environment while more than one thread
// runs, since any other thread may read the environment meanwhile (getenv, time zones, locales).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int threads(void) {
    FILE *status = fopen("/proc/self/status", "r");
    char line[256];
    int n = 0;
    while (status != NULL && fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, "Threads:", 8) == 0)
            n = atoi(line + 8);
    }
    if (status != NULL)
        fclose(status);
    return n;
}

static void *real(const char *name, const char *what) {
    const int n = threads();
    if (n > 1) {
        fprintf(stderr, "setenv_guard: %s(%s) while %d threads run\n", name, what, n);
        abort();
    }
    return dlsym(RTLD_NEXT, name);
}

int setenv(const char *name, const char *value, int overwrite) {
    int (*f)(const char *, const char *, int) =
        (int (*)(const char *, const char *, int))real("setenv", name);
    return f(name, value, overwrite);
}

int unsetenv(const char *name) {
    int (*f)(const char *) = (int (*)(const char *))real("unsetenv", name);
    return f(name);
}

int putenv(char *text) {
    int (*f)(char *) = (int (*)(char *))real("putenv", text);
    return f(text);
}
