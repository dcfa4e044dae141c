#pragma once
// Web addresses in text: where one starts and where it ends. One rule for the
// links of a description and for the address its button opens.
#include <string>
#include <vector>

#include <QString>

namespace vks::links {

// A web address found in a text: character offset and length (UTF-16 units).
struct Found {
  int start;
  int length;
};

// Web addresses (http://, https://, ftp://, www., mailto:) in a line of text,
// without the punctuation that ends a sentence after them.
std::vector<Found> findAddresses(const QString& text);

// End of the address that starts at position start of a text: it runs through
// printable ASCII other than '<', '>' and '"', and through the other
// characters that are neither white space nor closing punctuation of any
// script (quotation marks, brackets, full stops, commas); the punctuation
// that ends a sentence after it and a closing bracket it did not open are no
// part of it.
int addressEnd(const QString& text, int start);

// Start of the characters at the end of a text that an address found in it
// could run through.
int openAddressStart(const QString& text);

// The address that starts at byte start of a UTF-8 text, ended by the rule
// of addressEnd.
std::string addressAt(const std::string& text, size_t start);

}  // namespace vks::links
