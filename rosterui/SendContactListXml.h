// Reading a received "send_clist" document: the "jid" attribute of every child element of its
// document element, whatever the names, in document order, each once. The text goes through the
// network library's XML reader under its size and depth limits; a text that does not read as one
// element gives nothing, and at most kMaxSentContacts jids are taken.
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr size_t kMaxSentContacts = 1000;

// The jids (children without a non-empty "jid" are skipped; a jid met again is dropped); nullopt when
// the text is not one readable element.
std::optional<std::vector<std::u16string>> ReadSendContactListJids(const std::u16string& text);
