/*
 * Stands in start_web_server when built without the web server, always failing.
 */
#include "testhost/serve.hpp"

#ifdef QUORVEL_TESTHOST_NO_WEB
namespace testhost {

util::Result<Serving> start_web_server(const ServeContext&) {
  return util::err("this test host was built without its web server");
}

}  // namespace testhost
#endif
