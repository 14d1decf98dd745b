#pragma once
// The demo backend's one error: a request it cannot serve. Its text goes back to the client
// as the "Backend Error" entry of a 400 reply.

#include "platform/errors.h"

namespace morvi::demo {

class Error : public ValueError {
 public:
  using ValueError::ValueError;
};

}  // namespace morvi::demo
