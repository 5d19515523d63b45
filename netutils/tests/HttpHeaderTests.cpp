#include "HttpTestSupport.h"

#include <cstdint>

using namespace httptest;

namespace {
class HttpHeader : public HttpTest {};
} // namespace

TEST_F(HttpHeader, RecordsMakeRequestHeadersAndFields)
{
    ComPtr<IHttpHeaderRequest> request;
    CreateThroughRecord(CF_HttpHeaderRequest, CreateHttpHeaderRequestObject, &request);
    ASSERT_TRUE(request);
    ComPtr<IHttpHeader::IField> field;
    CreateThroughRecord(CF_HttpField, CreateHttpFieldObject, &field);
    ASSERT_TRUE(field);

    // A request header answers its own interface and IHttpHeader with the same object, nothing else.
    ComQIPtr<IHttpHeader> asHeader(request.Get());
    ASSERT_TRUE(asHeader);
    EXPECT_EQ(static_cast<IHttpHeader*>(request.Get()), asHeader.Get());
    EXPECT_FALSE(ComQIPtr<IHttpHeaderResponse>(request.Get()));
    auto response = NewResponse();
    EXPECT_TRUE(ComQIPtr<IHttpHeader>(response.Get()));
    EXPECT_FALSE(ComQIPtr<IHttpHeaderRequest>(response.Get()));
    EXPECT_FALSE(ComQIPtr<IHttpHeader>(field.Get()));
}

TEST_F(HttpHeader, TextsAreCopiedOrSharedAndNullIsAbsent)
{
    auto request = NewHeaderRequest("GET", "/", "HTTP/1.1");
    char buffer[] = "Host";
    auto field = Make<IHttpHeader::IField>(CreateHttpFieldObject);
    field->SetName(AStrRef(buffer)); // no holder: copied
    buffer[0] = 'X';
    EXPECT_EQ(NameOf(field), "Host");

    AStrRef held;
    held.Assign(std::string_view("example.org"));
    field->SetValue(held); // held: shared
    AStrRef got;
    field->GetValue(got);
    EXPECT_EQ(got.Ptr(), held.Ptr());
    EXPECT_EQ(got.Holder(), held.Holder());

    field->SetValue(AStrRef());
    EXPECT_EQ(ValueOf(field), "<null>");
    field->SetValue(AStrRef(""));
    EXPECT_EQ(ValueOf(field), ""); // empty stays present

    auto response = NewResponse();
    response->SetStatusCode(-7);
    EXPECT_EQ(response->GetStatusCode(), -7);
    response->SetReason(AStrRef("Not Found"));
    response->GetReason(got);
    EXPECT_EQ(Text(got), "Not Found");
}

TEST_F(HttpHeader, LineBreaksInAnyTextAreRefused)
{
    auto request = NewHeaderRequest("GET", "/ok", "HTTP/1.1");
    auto response = NewResponse();
    response->SetReason(AStrRef("OK"));
    auto field = Make<IHttpHeader::IField>(CreateHttpFieldObject);
    field->SetName(AStrRef("X-Name"));
    field->SetValue(AStrRef("v"));

    const char* const bad[] = {"a\r\nInjected: 1", "a\nb", "a\rb", "\r\n", "trailing\n"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        ExpectRaise([&] { request->SetMethod(AStrRef(text)); }, E_INVALIDARG, IHttpHeaderRequest::kIID);
        ExpectRaise([&] { request->SetUri(AStrRef(text)); }, E_INVALIDARG, IHttpHeaderRequest::kIID);
        ExpectRaise([&] { request->SetVersion(AStrRef(text)); }, E_INVALIDARG, IHttpHeader::kIID);
        ExpectRaise([&] { response->SetReason(AStrRef(text)); }, E_INVALIDARG, IHttpHeaderResponse::kIID);
        ExpectRaise([&] { field->SetName(AStrRef(text)); }, E_INVALIDARG, IHttpHeader::IField::kIID);
        ExpectRaise([&] { field->SetValue(AStrRef(text)); }, E_INVALIDARG, IHttpHeader::IField::kIID);
    }
    // The refused texts left the old ones in place.
    EXPECT_EQ(CFeeder::StartLine(request), "GET /ok HTTP/1.1");
    EXPECT_EQ(NameOf(field) + ":" + ValueOf(field), "X-Name:v");
    AStrRef reason;
    response->GetReason(reason);
    EXPECT_EQ(Text(reason), "OK");
}

TEST_F(HttpHeader, FindObjectByNameIgnoresCaseAndTakesTheFirst)
{
    auto request = NewHeaderRequest("GET", "/", "HTTP/1.1");
    IHttpHeader::IField* host = AppendHttpField(request, AStrRef("Host"), AStrRef("a"));
    IHttpHeader::IField* first = AppendHttpField(request, AStrRef("X-Dup"), AStrRef("1"));
    AppendHttpField(request, AStrRef("x-dup"), AStrRef("2"));
    IHttpHeader::IField* nameless = AppendHttpField(request, AStrRef(), AStrRef("v"));
    EXPECT_EQ(Fields(request), "Host=a|X-Dup=1|x-dup=2|<null>=v");

    EXPECT_EQ(FindObjectByNameA(request->GetFirstField(), "HOST"), host);
    EXPECT_EQ(FindObjectByNameA(request->GetFirstField(), "x-DUP"), first);
    EXPECT_EQ(FindObjectByNameA(first->GetNext(), "X-Dup"), first->GetNext()); // starts where it is told
    EXPECT_EQ(FindObjectByNameA(request->GetFirstField(), "Hos"), nullptr);
    EXPECT_EQ(FindObjectByNameA(request->GetFirstField(), "Hostx"), nullptr);
    EXPECT_EQ(FindObjectByNameA(request->GetFirstField(), ""), nameless);
    EXPECT_EQ(FindObjectByNameA(nullptr, "Host"), nullptr);
}

TEST_F(HttpHeader, ContentLengthFollowsAtolRules)
{
    struct Case {
        const char* value; // null: no field at all
        LONG expected;
    };
    const Case cases[] = {
        {nullptr, -1},        {"5", 5},
        {"  +12abc", 12},     {"\t 7", 7},
        {"-3", -3},           {"abc", 0},
        {"", 0},              {"2147483647", 2147483647},
        {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
        {"0010", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        auto response = NewResponse();
        AppendHttpField(response, AStrRef("Server"), AStrRef("x"));
        if (c.value)
            AppendHttpField(response, AStrRef("cOnTeNt-LeNgTh"), AStrRef(c.value));
        EXPECT_EQ(GetContentLength(response), c.expected);
    }
    auto twice = NewResponse();
    AppendHttpField(twice, AStrRef("Content-Length"), AStrRef("4"));
    AppendHttpField(twice, AStrRef("Content-Length"), AStrRef("9"));
    EXPECT_EQ(GetContentLength(twice), 4);
}

TEST_F(HttpHeader, LongChainsAreFreedWithoutRecursionAndSharedFieldsSurvive)
{
    auto response = NewResponse();
    // Built from the tail so that linking stays cheap.
    constexpr int kCount = 300000;
    ComPtr<IHttpHeader::IField> head;
    for (int i = 0; i < kCount; ++i) {
        auto f = Make<IHttpHeader::IField>(CreateHttpFieldObject);
        f->SetNext(head);
        head = f;
    }
    response->SetFirstField(head);
    IHttpHeader::IField* middle = head;
    for (int i = 0; i < kCount / 2; ++i)
        middle = middle->GetNext();
    middle->SetName(AStrRef("kept"));
    ComPtr<IHttpHeader::IField> keep(middle);
    head.Reset();
    response.Reset(); // frees the first half; the kept field holds the second half
    int rest = 0;
    for (IHttpHeader::IField* f = keep; f; f = f->GetNext())
        ++rest;
    EXPECT_EQ(rest, kCount - kCount / 2);
    EXPECT_EQ(NameOf(keep), "kept");
}
