/* The tunnel library's C interface: one WireGuard client tunnel per process,
 * reached through local forwards on 127.0.0.1.
 *
 * Every function may be called from any thread. Strings in both directions
 * are NUL-terminated UTF-8; input strings are copied. Every non-NULL string
 * returned belongs to the caller and is released with WgFree, and with
 * nothing else. */
#ifndef WGTUNNEL_H
#define WGTUNNEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Checks a configuration text; JSON {"ok":true,"summary":{...}} or
 * {"error":"...","ok":false}. Starts nothing. */
char* WgParse(const char* conf);

/* Starts the tunnel; NULL on success, else the error text. */
char* WgStart(const char* conf);
void WgStop(void);

/* Opens (or finds) a forward from 127.0.0.1:localPort (0: any) to the target
 * inside the tunnel; the bound local port, or -1 (text in WgLastError). */
int WgAddForward(int localPort, const char* host, int remotePort);
int WgAddUDPForward(int localPort, const char* ip, int remotePort);
/* Lets the next local sender of any address own the UDP forward; 0 or -1. */
int WgReleaseUDPForward(int localPort);

/* Closes every relayed TCP connection; their number (0 without a tunnel). */
int WgResetConnections(void);
/* Sets the peers' endpoints again and re-opens the host sockets after a
 * change of network; NULL on success, else the error text. */
char* WgRebind(void);
/* Resolves endpoint names again; JSON {"error":"...","updates":[...]}. */
char* WgReresolve(void);
/* JSON status; {"up":false} without a tunnel. */
char* WgStatus(void);

/* The last error of WgStart and the forward functions, or NULL. */
char* WgLastError(void);
void WgFree(char* p);

#ifdef __cplusplus
}
#endif

#endif
