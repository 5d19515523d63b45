// The record of the incoming-call pop-up that the main window shows for a call query.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"
#include "vcall/CallRecords.h"

class CPopInfo : public CAObject {
public:
    explicit CPopInfo(CCallQuery* query) : m_pQuery(query) {}
    // The call query that raised the pop-up; its caller id is read from it.
    CObjPtr<CCallQuery> m_pQuery;
    // The pop-up window the main window made; also the pop-up's id in the messages that close it.
    WPARAM m_nId = 0;
};
