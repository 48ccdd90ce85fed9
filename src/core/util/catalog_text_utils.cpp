#include "core/util/catalog_text_utils.h"

// Temporary pass-through; the real normalisation lands with the text utilities.
namespace tallyhorn {
std::string CatalogTextUtils::normalizeGlyphs(std::string_view text) { return std::string(text); }
std::string CatalogTextUtils::restoreFlattenedBullets(std::string_view text) { return std::string(text); }
}  // namespace tallyhorn
