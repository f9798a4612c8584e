/* Posting to message windows from C, for the Bluetooth stack libraries. A
 * library loaded with dlopen() receives a window handle (the value of the
 * program's WindowHandle) and reports to it through these calls, the way the
 * Windows stacks posted to a window of the program.
 *
 * The functions live in the program itself (platform/MessageWindow.cpp), not
 * in a shared library: the program exports them to the libraries it loads,
 * which the platform library arranges by linking executables with
 * -rdynamic. A library therefore leaves them undefined (best weak, so that it
 * still loads into a program without them) and links nothing that defines
 * them.
 *
 * Both calls may be made from any thread, the library's own included.
 */
#ifndef TAVRIN_MSG_H
#define TAVRIN_MSG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Queues the message; 1 when queued, 0 when the window does not exist. */
int tavrin_post_message(uintptr_t hwnd, unsigned msg, uintptr_t wparam, intptr_t lparam);

/* Runs the window's handler on its thread and returns its result; blocks
 * until then. 0 when the window does not exist or dies first. */
intptr_t tavrin_send_message(uintptr_t hwnd, unsigned msg, uintptr_t wparam, intptr_t lparam);

/* 1 while the handle names a live window, else 0. */
int tavrin_is_window(uintptr_t hwnd);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_MSG_H */
