// The root element of a reply text, read through the network library's XML reader (tests that link
// the network library).
#pragma once

#include "netutils/Xml.h"
#include "runtime/ComPtr.h"
#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

inline ComPtr<NETUtils::IXmlNamedNode> ParseReply(std::string text)
{
    ComPtr<NETUtils::IXmlReader> reader;
    NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
    reader->SetFinal(true);
    reader->SetBuffer(SYSUtils::BufferRef(reinterpret_cast<BYTE*>(text.data()), static_cast<DWORD>(text.size())));
    ComPtr<NETUtils::IXmlNamedNode> node;
    EXPECT_TRUE(reader->ReadElement(&node));
    return node;
}

} // namespace testsupport
