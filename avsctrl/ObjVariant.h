// One scalar argument handed along with a command or an event (a stream id, a volume, a bit rate, a
// flag); a flag is read as the value being non-zero.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

class CObjVariant : public CAObject {
public:
    explicit CObjVariant(LONG value) : m_value(value) {}
    bool IsSet() const { return m_value != 0; }
    const LONG m_value;
};
