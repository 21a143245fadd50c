// Parsing speed of the URLs the application handles most: site pages with
// queries and fragments, relative references against the site, the local
// shell page, deep links, and international hosts that go through IDNA.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "url/pattern.h"
#include "url/url.h"

namespace {

using vessmark::url::Url;

const std::vector<std::string> kSitePages = {
    "https://site.example/",
    "https://site.example/social/mensajes?chat=d41d8cd98f00b204",
    "https://site.example/recursos/vessmark-client-1-21-4#descargas",
    "https://site.example/en/launchers/vessmark-client",
    "https://site.example/_next/static/chunks/app/page-5f3c1e2a9b.js",
    "https://www.site.example/u/Jugador_01?tab=actividad&orden=reciente",
    "https://site.example:443/servidores/sv-42?ref=tray#top",
};

void BM_ParseSitePage(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    auto url = vessmark::url::parse(kSitePages[i++ % kSitePages.size()]);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseSitePage);

void BM_ParseRelativeToSite(benchmark::State& state) {
  const Url base = vessmark::url::parse("https://site.example/social/foros/general").value();
  const std::vector<std::string> refs = {"/social/mensajes?chat=%2Dabc", "../grupos/42", "?page=2",
                                         "#respuesta-17", "//site.example/tienda"};
  size_t i = 0;
  for (auto _ : state) {
    auto url = vessmark::url::parse(refs[i++ % refs.size()], &base);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseRelativeToSite);

void BM_ParseDeepLink(benchmark::State& state) {
  const std::vector<std::string> links = {
      "thevessmark://user/Jugador_01", "thevessmark://messages/%C3%B1and%C3%BA-2",
      "thevessmark://desktop-login/AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_-abcde"};
  size_t i = 0;
  for (auto _ : state) {
    auto url = vessmark::url::parse(links[i++ % links.size()]);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDeepLink);

void BM_ParseInternationalHost(benchmark::State& state) {
  const std::vector<std::string> urls = {"https://bücher.example/katalog",
                                         "https://日本語.example/ページ?q=検索"};
  size_t i = 0;
  for (auto _ : state) {
    auto url = vessmark::url::parse(urls[i++ % urls.size()]);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseInternationalHost);

void BM_SerializeAndCompareOrigin(benchmark::State& state) {
  const Url site = vessmark::url::parse("https://site.example/").value();
  const Url page = vessmark::url::parse(kSitePages[1]).value();
  for (auto _ : state) {
    bool same = page.origin() == site.origin() && !page.has_credentials();
    benchmark::DoNotOptimize(same);
    auto href = page.href();
    benchmark::DoNotOptimize(href);
  }
}
BENCHMARK(BM_SerializeAndCompareOrigin);

void BM_SitePatternTest(benchmark::State& state) {
  const auto pattern = vessmark::url::UrlPattern::parse("https://site.example/*").value();
  std::vector<Url> urls;
  for (const std::string& s : kSitePages) urls.push_back(vessmark::url::parse(s).value());
  size_t i = 0;
  for (auto _ : state) {
    bool matches = pattern.test(urls[i++ % urls.size()]);
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(BM_SitePatternTest);

}  // namespace

BENCHMARK_MAIN();
