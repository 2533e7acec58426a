#pragma once

// Everything a caller of the API records needs: the records, their schema tables and codec.
#include "api/bodies.hpp"
#include "api/codec.hpp"
#include "api/describe.hpp"
#include "api/enums.hpp"
#include "api/publication_requests.hpp"
#include "api/publishable.hpp"
#include "api/requests.hpp"
#include "api/responses.hpp"
#include "api/schema.hpp"
