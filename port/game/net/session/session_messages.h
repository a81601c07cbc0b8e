#pragma once

// The transport pieces of the session's join messages: splitting a received
// datagram into its two parts and reading a message header. Datagrams come
// from other machines: every length is checked against what was received,
// and a datagram or header that does not fit is refused whole.

#include "port/generated/default/orvendrake_pch.h"

// guest 0x824CE620
// The datagram of n bytes at `data` opens with a u16 v: the first reader
// gets bytes 2..2+v, the second the rest. A datagram shorter than 2 bytes,
// or whose first part does not fit, leaves both readers empty.
void SplitDatagram(u32 readers, u32 data, u32 n);

// guest 0x824CE538 (also named Channel::ReadMessageHeader)
// A 6-bit type (to the u32 at `header`), a 2-bit length class and the
// class's length value; the payload reader gets the L bits after them and
// the reader moves past them. Answers 0, the reader left where it was,
// when fewer than 8 bits remain or the payload would pass the end.
u32 ReadNextMessage(u32 reader, u32 header, u32 payload);
