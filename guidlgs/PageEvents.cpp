#include "guidlgs/PageEvents.h"

#include "rosterui/UrlDecode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>

namespace {

QString PageEventsToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string PageEventsFromQ(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

std::u16string Lookup(const std::map<std::u16string, std::u16string>& m, const std::u16string& key)
{
    const auto it = m.find(key);
    return it == m.end() ? std::u16string() : it->second;
}

// The value of `key` ("name=") in one "&"-separated part of an address: the key opens the part or
// follows its "?".
std::optional<std::u16string> KeyValue(const std::u16string& part, const std::u16string& key)
{
    const size_t at = part.find(key);
    if (at == std::u16string::npos || (at != 0 && part[at - 1] != u'?'))
        return std::nullopt;
    return part.substr(at + key.size());
}

bool IsIdentifierChar(char16_t c, bool first)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$' ||
           (!first && c >= u'0' && c <= u'9');
}

void AppendEscaped(std::u16string& out, const std::u16string& text)
{
    static const char16_t* hex = u"0123456789ABCDEF";
    out += u'\'';
    for (char16_t c : text) {
        switch (c) {
        case u'\\': out += u"\\\\"; break;
        case u'\'': out += u"\\'"; break;
        case u'"': out += u"\\\""; break;
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\t': out += u"\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F || c == u'<' || c == u'>' || c == 0x2028 || c == 0x2029) {
                out += u"\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += hex[(c >> shift) & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += u'\'';
}

} // namespace

std::u16string CPageElementEvent::Attribute(const std::u16string& name) const { return Lookup(attributes, name); }
std::u16string CPageElementEvent::ValueOf(const std::u16string& elementId) const { return Lookup(values, elementId); }

std::optional<CPageElementEvent> ParsePageElementEvent(const std::u16string& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(PageEventsToQ(json).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue id = o.value(QLatin1String("id")), v = o.value(QLatin1String("v"));
    if (!id.isString() || id.toString().isEmpty() || !v.isObject())
        return std::nullopt;
    CPageElementEvent e;
    e.id = PageEventsFromQ(id.toString());
    const QJsonObject fields = v.toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        const QString key = it.key();
        const std::u16string text = PageEventsFromQ(it.value().toString());
        if (key == QLatin1String("value"))
            e.value = text;
        else if (key.size() > 1 && key.startsWith(QLatin1Char('@')))
            e.attributes[PageEventsFromQ(key.mid(1))] = text;
        else if (key.size() > 1 && key.startsWith(QLatin1Char('#')))
            e.values[PageEventsFromQ(key.mid(1))] = text;
        else
            return std::nullopt;
    }
    return e;
}

CAdNavigation ParseAdNavigation(const std::u16string& url)
{
    CAdNavigation ad;
    if (url.find(u"vcamp_id=") != std::u16string::npos) {
        ad.campaign = true;
        size_t start = 0;
        while (start <= url.size()) {
            size_t end = url.find(u'&', start);
            if (end == std::u16string::npos)
                end = url.size();
            const std::u16string part = url.substr(start, end - start);
            if (auto v = KeyValue(part, u"vcamp_id="))
                ad.campaignId = *v;
            else if (auto v = KeyValue(part, u"banner_src="))
                ad.bannerSrc = UrlPercentDecode(*v);
            else if (auto v = KeyValue(part, u"bkgimg_src="))
                ad.backgroundImageSrc = UrlPercentDecode(*v);
            else if (auto v = KeyValue(part, u"bkgimg_target="))
                ad.backgroundImageTarget = UrlPercentDecode(*v);
            start = end + 1;
        }
    }
    ad.shared = url.find(u"status=isShared") != std::u16string::npos;
    ad.complete = url.find(u"status=isComplete") != std::u16string::npos;
    ad.fallback = url.find(u"event=fallback") != std::u16string::npos;
    return ad;
}

std::optional<CFacebookDetails> ParseFacebookDetails(const std::u16string& xml)
{
    QXmlStreamReader reader(PageEventsToQ(xml));
    while (!reader.atEnd() && !(reader.isStartElement() && reader.name() == QLatin1String("fbUsr")))
        reader.readNext();
    if (reader.atEnd() || reader.hasError())
        return std::nullopt;
    CFacebookDetails d;
    const std::pair<const char*, std::u16string*> fields[] = {
        {"id", &d.id},         {"email", &d.email},       {"accessToken", &d.accessToken}, {"profileImg", &d.profileImage},
        {"fbJson", &d.json},   {"name", &d.name},         {"er", &d.errorMark}};
    while (reader.readNextStartElement()) {
        std::u16string* target = nullptr;
        for (const auto& [name, field] : fields)
            if (reader.name() == QLatin1String(name))
                target = field;
        const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        if (reader.hasError())
            return std::nullopt;
        if (target)
            *target = PageEventsFromQ(text);
    }
    if (reader.hasError())
        return std::nullopt;
    return d;
}

std::optional<std::u16string> MakeJsCall(const std::u16string& name, const CJsArg* args, int count)
{
    if (name.empty() || name.front() == u'.' || name.back() == u'.' || name.find(u"..") != std::u16string::npos)
        return std::nullopt;
    bool first = true;
    for (char16_t c : name) {
        if (c == u'.') {
            first = true;
            continue;
        }
        if (!IsIdentifierChar(c, first))
            return std::nullopt;
        first = false;
    }
    std::u16string call = name + u"(";
    for (int i = 0; i < count; ++i) {
        if (i)
            call += u',';
        if (const auto* text = std::get_if<std::u16string>(&args[i])) {
            AppendEscaped(call, *text);
        } else if (const auto* flag = std::get_if<bool>(&args[i])) {
            call += *flag ? u"true" : u"false";
        } else {
            const double d = std::get<double>(args[i]);
            if (std::isnan(d)) {
                call += u"NaN";
            } else if (std::isinf(d)) {
                call += d > 0 ? u"Infinity" : u"-Infinity";
            } else {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%g", d);
                for (const char* p = buf; *p; ++p)
                    call += static_cast<char16_t>(*p);
            }
        }
    }
    call += u");";
    return call;
}

double PageNumber(const std::u16string& text)
{
    bool ok = false;
    const double d = PageEventsToQ(text).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return 0;
    return std::fmax(-1e9, std::fmin(1e9, d));
}
