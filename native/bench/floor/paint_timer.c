/* Starts a program and reports the milliseconds until its window, found by
 * title, shows a given colour near its top-left corner (outside any card of
 * the page), as it is on screen. The program
 * is left running; its pid is printed after the time.
 * Usage: paint_timer <title> <rrggbb> <program> [args...] */
#define _DEFAULT_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static Window find_window(Display* display, Window root, const char* title) {
    Window parent, *children = NULL, found = 0;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = NULL;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name && strcmp(name, title) == 0 &&
            XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
            found = children[i];
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

/* Windows come and go while the program starts; a vanished one is no error. */
static int ignore_errors(Display* display, XErrorEvent* event) {
    (void)display;
    (void)event;
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: paint_timer <title> <rrggbb> <program> [args...]\n");
        return 2;
    }
    unsigned long want = strtoul(argv[2], NULL, 16);
    Display* display = XOpenDisplay(NULL);
    if (!display) return 1;
    XSetErrorHandler(ignore_errors);
    double start = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[3], argv + 3);
        _exit(127);
    }
    while (now_ms() - start < 30000) {
        Window window = find_window(display, DefaultRootWindow(display), argv[1]);
        XWindowAttributes attributes;
        if (window && XGetWindowAttributes(display, window, &attributes)) {
            XImage* image = XGetImage(display, window, 4, 4, 1, 1, AllPlanes,
                                      ZPixmap);
            if (image) {
                unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
                XDestroyImage(image);
                if (pixel == want) {
                    printf("%.1f %d\n", now_ms() - start, (int)pid);
                    return 0;
                }
            }
        }
        usleep(2000);
    }
    fprintf(stderr, "paint_timer: %s never showed #%06lx\n", argv[1], want);
    printf("nan %d\n", (int)pid);
    return 1;
}
