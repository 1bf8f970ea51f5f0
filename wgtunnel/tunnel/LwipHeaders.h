#pragma once

// The IP stack's headers, all with C linkage: its configuration header
// declares the core-lock functions outside any extern "C" block.
extern "C" {
#include <lwip/init.h>
#include <lwip/ip_addr.h>
#include <lwip/netif.h>
#include <lwip/pbuf.h>
#include <lwip/tcp.h>
#include <lwip/tcpip.h>
#include <lwip/udp.h>
}
