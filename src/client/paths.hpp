#pragma once

namespace shelvora::client::paths {

// The API's route paths below /api/v3: the endpoint methods (endpoints.cpp) build their paths
// from them, and so do the modules that send their own GETs through the client (the pagers,
// the presign calls, the list descriptors of the commands).
inline constexpr char Publications[] = "/publications";
inline constexpr char PublicationsBrowse[] = "/publications/all";
inline constexpr char PublicationCoverPresign[] = "/publications/cover/presign";
inline constexpr char PublicationAggregations[] = "/publication-aggregations";
inline constexpr char Assets[] = "/assets";
inline constexpr char AssetPresign[] = "/assets/presign";
inline constexpr char Authorities[] = "/authorities";
inline constexpr char Collections[] = "/collections";
inline constexpr char HardCopies[] = "/hard_copies";
inline constexpr char HardCopyLocations[] = "/hard_copies/locations";
inline constexpr char Tasks[] = "/tasks";
inline constexpr char Users[] = "/users";
inline constexpr char UserAvatarPresign[] = "/users/avatar/presign";

}  // namespace shelvora::client::paths
