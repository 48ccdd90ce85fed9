/*
 * Turns link failures into text: a short name, a qualified form built on it, and a sentence for
 * the user. The exception builds its own text from the short name too, and one scope lookup
 * decides whether a link may write forces.
 */
#include "app/drumvale/account/dru_link_status.h"

#include <algorithm>

namespace tallyhorn {

bool DruLinked::canWriteForces() const { return std::find(scopes.begin(), scopes.end(), "forces:write") != scopes.end(); }

std::string nameOf(DruLinkFailure failure) {
    switch (failure) {
        case DruLinkFailure::notSetUp: return "notSetUp";
        case DruLinkFailure::notProven: return "notProven";
        case DruLinkFailure::rateLimited: return "rateLimited";
        case DruLinkFailure::unreachable: return "unreachable";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new one is missing above.
    return "unreachable";
}

std::string textOf(DruLinkFailure failure) { return "DruLinkFailure." + nameOf(failure); }

std::string userTextOf(DruLinkFailure failure) {
    switch (failure) {
        case DruLinkFailure::notSetUp: return "Linking is not available yet. Please try again later.";
        case DruLinkFailure::notProven: return "Drumvale could not confirm your Tallyhorn account. Please try again.";
        case DruLinkFailure::rateLimited: return "Too many attempts. Please wait a few minutes and try again.";
        case DruLinkFailure::unreachable: break;
    }
    return "Could not reach Drumvale. Check your connection and try again.";
}

DruLinkException::DruLinkException(DruLinkFailure failure, std::optional<int> statusCode)
    : failure_(failure), statusCode_(statusCode) {
    // Built here once, because what() is noexcept and hands out a pointer into this string.
    text_ = "DruLinkException(" + nameOf(failure);
    if (statusCode) text_ += ", " + std::to_string(*statusCode);
    text_ += ")";
}

}  // namespace tallyhorn
