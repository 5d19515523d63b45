// Shared helpers of the SOAP tests: a data source over fixed bytes, the written body of a request,
// the text of one parameter, and a request of any catalogue row.
#pragma once

#include "runtime/SysUtilsException.h"
#include "services/Soap.h"
#include "services/SoapMethods.h"

#include "testing/HttpPeers.h"
#include "testing/ServerProcess.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace soap_tests {

// A data source over fixed bytes; a test may cut them after the source announced its size.
class TestSource final : public SYSUtils::CImplUncounted<SYSUtils::IStreamRandomAccess> {
public:
    explicit TestSource(std::string bytes) : m_bytes(std::move(bytes)) {}
    void* FindInterface(REFIID iid) override { return SYSUtils::FindIn<IStreamRandomAccess, IStreamSeq>(this, iid); }
    void Write(const void*, DWORD) override { SYSUtils::RaiseError(E_NOTIMPL, nullptr); }
    DWORD Read(void*, DWORD) override { SYSUtils::RaiseError(E_NOTIMPL, nullptr); }
    DWORD GetSize() override { return static_cast<DWORD>(m_bytes.size()); }
    void ReadAt(void* buffer, DWORD length, DWORD offset) override
    {
        if (uint64_t(offset) + length > m_bytes.size())
            SYSUtils::RaiseError(E_FAIL, nullptr);
        std::memcpy(buffer, m_bytes.data() + offset, length);
    }
    std::string m_bytes;
};

// The body from its start, read in odd pieces so that chunk borders fall anywhere.
inline std::string ReadAll(SOAPUtils::CStreamMultiChunk* body)
{
    body->Prepare();
    std::string out(body->GetSize(), '\0');
    size_t at = 0;
    while (at < out.size()) {
        const DWORD n = body->Read(out.data() + at, static_cast<DWORD>(std::min<size_t>(777, out.size() - at)));
        if (n == 0)
            break;
        at += n;
    }
    EXPECT_EQ(at, out.size());
    EXPECT_EQ(body->Read(out.data(), 1), 0u);
    return out;
}

inline std::string BodyOf(SOAPUtils::CInput& input)
{
    SOAPUtils::CInputData data;
    input.Write(data);
    return ReadAll(data.GetBody());
}

// What lies between "<name>" and "</name>".
inline std::string Param(const std::string& body, const std::string& name)
{
    const size_t start = body.find("<" + name + ">");
    const size_t end = body.find("</" + name + ">");
    if (start == std::string::npos || end == std::string::npos)
        return "(missing " + name + ")";
    return body.substr(start + name.size() + 2, end - start - name.size() - 2);
}

struct AnyMethod : SOAPUtils::CInputTable {
    explicit AnyMethod(const char* name) : CInputTable(name) {}
};

// Every attribute of the element and its children set (to `value` followed by the attribute's
// name), every group present and one entry in every list.
inline void FillEveryField(SOAPUtils::CSoapElement& e, const std::u16string& value)
{
    for (const std::string& a : e.Desc().attributes)
        e[a] = value + std::u16string(a.begin(), a.end());
    for (const SOAPUtils::SoapElemDesc& c : e.Desc().children)
        FillEveryField(c.list ? e.Add(c.name) : e.Group(c.name), value);
}

// A catalogue request with an account, every field, four prepared texts and the data source.
inline void FillRequest(SOAPUtils::CInputTable& req, SYSUtils::IStreamRandomAccess* data, const std::u16string& value,
                        const std::u16string& text)
{
    req.from = u"a&b";
    req.pwd = u"secret";
    FillEveryField(req.Iq(), value);
    req.data = data;
    for (auto& t : req.texts)
        t = text;
}

// The stand-in's catalogue of the given rows: one service per path with its methods. Methods named in
// `pictureMethods` take picture uploads (tools/soap_stand_in.py).
template <class Rows>
std::string CatalogueJson(const Rows& rows, const std::set<std::string>& pictureMethods)
{
    std::map<std::string, std::pair<std::string, std::set<std::string>>> services;
    for (const auto& row : rows) {
        auto& s = services["/" + std::string(row.servicePath) + "/" + row.service + ".asmx"];
        s.first = row.nameSpace;
        s.second.insert(row.method);
    }
    auto list = [](const std::set<std::string>& names) {
        std::string out = "[";
        for (const std::string& m : names)
            out += std::string(out.size() > 1 ? "," : "") + "\"" + m + "\"";
        return out + "]";
    };
    std::string json = "[";
    for (const auto& [path, s] : services) {
        std::set<std::string> pictures;
        for (const std::string& m : s.second)
            if (pictureMethods.count(m))
                pictures.insert(m);
        json += std::string(json.size() > 1 ? "," : "") + "{\"path\":\"" + path + "\",\"ns\":\"" + s.first +
                "\",\"methods\":" + list(s.second) + ",\"pictures\":" + list(pictures) + "}";
    }
    return json + "]";
}

// The (method, p1) of each call the stand-in appended to its record file, in order.
inline std::vector<std::pair<std::string, std::string>> RecordedCalls(const std::string& recordFile)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(testsupport::ReadTextFile(recordFile));
    for (std::string line; std::getline(in, line);) {
        Poco::JSON::Parser parser;
        auto object = parser.parse(line).extract<Poco::JSON::Object::Ptr>();
        out.emplace_back(object->getValue<std::string>("method"),
                         object->has("p1") ? object->getValue<std::string>("p1") : std::string());
    }
    return out;
}

// Starts the Spyne stand-in with the catalogue, and nginx in front of it terminating TLS on 443 of
// 127.0.0.1 to 127.0.0.3 and plain HTTP on 80 of 127.0.0.4 (WebGraph). Needs the test's own network
// namespace; the caller then points the endpoints at loopback with pki's authority. With `recordFile`
// the stand-in appends each call's p1 there as a JSON line. `locations` go into both server blocks
// before the stand-in's (files nginx serves itself), `httpLines` into the http block before them.
inline bool StartSoapStandIn(const std::string& catalogueJson, testsupport::TempFolder& dir,
                             testsupport::ServerProcess& standIn, const http_peers::TestPki& pki,
                             http_peers::Nginx& nginx, const std::string& recordFile = {},
                             const std::string& locations = {}, const std::string& httpLines = {})
{
    const std::string catalogue = dir.WriteFile("catalogue.json", catalogueJson);
    const uint16_t port = testsupport::PickFreeLoopbackPort();
    std::string error;
    std::vector<std::string> args{"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tools/soap_stand_in.py",
                                  catalogue, std::to_string(port)};
    if (!recordFile.empty())
        args.push_back(recordFile);
    if (!standIn.Start(args, dir.Path(), dir.Path() + "/stand_in.log", &error) ||
        !standIn.WaitReady(port)) {
        ADD_FAILURE() << error << testsupport::ReadTextFile(dir.Path() + "/stand_in.log");
        return false;
    }
    const std::string proxy =
        locations + " location / { proxy_pass http://127.0.0.1:" + std::to_string(port) + "; }";
    nginx.fixedPort = 443;
    // Uploads of files of some megabytes travel as one request body.
    nginx.serverExtra = "listen 127.0.0.2:443 ssl; listen 127.0.0.3:443 ssl; client_max_body_size 64m;" + proxy;
    nginx.httpFirst = httpLines;
    nginx.httpExtra = "  server { listen 127.0.0.4:80;" + proxy + " }\n";
    return pki.made && nginx.Start(&pki);
}

} // namespace soap_tests
