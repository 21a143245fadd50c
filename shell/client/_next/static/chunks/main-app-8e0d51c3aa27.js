// Stand-in for the site client's application entry.
(function () {
  "use strict";
  var loaded = (self.__standInChunks = self.__standInChunks || []);
  loaded.push("main-app");
  document.documentElement.setAttribute("data-stand-in-client", "ready");
})();
