// Stand-in for one page chunk of the site client.
(function () {
  "use strict";
  var loaded = (self.__standInChunks = self.__standInChunks || []);
  loaded.push("page");
})();
