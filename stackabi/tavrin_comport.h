/* The program's serial-port table from C, for the Bluetooth stack libraries.
 * A stack that makes a virtual serial port (a pty) registers it here under
 * its Windows name ("COM10") until the port goes away; the program's
 * connection code resolves the name before it opens the device.
 *
 * Like tavrin_msg.h, the functions live in the program
 * (platform/ComPorts.cpp) and are exported to the libraries it loads; a
 * library leaves them undefined, best weak.
 */
#ifndef TAVRIN_COMPORT_H
#define TAVRIN_COMPORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Maps the port to the device `path`, replacing an earlier mapping. 1 on
 * success; 0 when the name is no serial-port name or the path is null or
 * empty. */
int tavrin_register_com_port(const char* name, const char* path);

/* 1 when the port was registered and is removed now, else 0. */
int tavrin_unregister_com_port(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_COMPORT_H */
