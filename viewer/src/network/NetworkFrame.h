#pragma once

// One collaboration message on the wire: a 16-bit big-endian body length, then the body, one
// QVariantMap in Qt's data-stream format version 7 (Qt 4.0 form: no null flag after a variant's type).
//
// Peers are strangers. QDataStream reads whatever type a variant names (images, regions, user types)
// and trusts every count, and a body it misreads leaves the socket out of step for every later frame.
// So a received body is taken as exactly its announced bytes, its structure is walked first (only the
// types the link uses, bounded nesting, every count and length within the bytes left, ending exactly
// at the end), and only a body that passes is handed to QDataStream.

#include <QByteArray>
#include <QVariantMap>

namespace NetworkFrame
{
// The most body bytes one frame can carry.
constexpr int kMaxBodySize = 65535;
// Maps and lists inside a message go no deeper than this.
constexpr int kMaxNesting = 8;

// The body of the map (entries in descending key order, as Qt writes maps).
QByteArray EncodeBody(const QVariantMap& map);
// Length field and body; empty when the body does not fit in one frame (bodySize receives its size).
QByteArray EncodeFrame(const QVariantMap& map, int* bodySize = nullptr);
// True when the bytes are one well-formed map of the link's types and nothing else.
bool CheckBody(const char* data, int size);
// CheckBody, then the map; false (map emptied) for a body that does not pass.
bool DecodeBody(const QByteArray& body, QVariantMap& map);
} // namespace NetworkFrame
