// An ordered set of text parameters and its text form: key "=" value pairs joined by ";", as video
// capability sets travel in relay logins and codec-change messages.
#pragma once

#include <map>
#include <string>

class ParametersBase {
public:
    using Map = std::map<std::u16string, std::u16string>; // ordered by UTF-16 code unit

    ParametersBase() = default;
    virtual ~ParametersBase() = default;
    ParametersBase(const ParametersBase&) = default;
    ParametersBase& operator=(const ParametersBase&) = default;

    // The pairs in key order; the empty text for an empty set. A derived set first writes its own
    // fields into the map, hence not const.
    virtual std::u16string ToString();
    // Replaces the set with the pairs of `text`; malformed pairs are skipped.
    virtual void Parse(const std::u16string& text);

    // Stores (or replaces) the value, unless the key or the value holds "=" or ";": then nothing.
    void SetParam(const std::u16string& key, const std::u16string& value);
    // The value, or the empty text when the key is absent.
    std::u16string GetParam(const std::u16string& key) const;
    void RemoveParam(const std::u16string& key) { m_params.erase(key); }
    // Equal text forms, each made by the set's own ToString.
    bool IsEqual(ParametersBase& other);

    const Map& Params() const { return m_params; }

protected:
    // The text form of the map alone, whatever ToString a derived set has.
    std::u16string MapText() const;

    Map m_params;
};
