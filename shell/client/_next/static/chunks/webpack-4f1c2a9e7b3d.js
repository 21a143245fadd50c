// Stand-in for the site client's module loader: keeps a registry of the chunks that ran.
(function () {
  "use strict";
  var loaded = (self.__standInChunks = self.__standInChunks || []);
  loaded.push("webpack");
})();
