// Which compressed form of a page file a client is sent, read from its Accept-Encoding
// (RFC 9110 §12.5.3): each coding with its weight (q, in thousandths; q=0 refuses it), `*` for
// any coding not named. Read in one pass over the field, holding nothing, however long it is
// (the head's limits bound it).
#pragma once

#include <string_view>

namespace merivane::server {

enum class Coding { Identity, Brotli, Gzip };

// The coding to send among the forms there are: the accepted one of the highest weight, Brotli
// before gzip at equal weight (its forms are smaller); Identity when neither is accepted or
// there is no field at all (`field` empty).
Coding choose_coding(std::string_view field, bool have_brotli, bool have_gzip);

}  // namespace merivane::server
