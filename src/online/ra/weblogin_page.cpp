// The sign-in page. Its script is a file of its own (the page allows no
// inline script), and it puts the service's messages in as text, never as
// markup.
#include "online/ra/weblogin_page.h"

namespace rt::ra {

// The script finds its elements by the ids form, submit and message, and the server receives the
// fields under the names username and password, so a rename here needs its counterpart there. The
// defer attribute lets the script run only after the body is parsed; without it the lookups by id
// would find nothing. The message line switches between the classes ok and error, which the style
// sheet colours. The placeholder in the script's address carries no trailing slash: with a path of
// "/abc" the browser asks for "/abc/page.js". The text may hold quotes and parentheses freely, but
// not the closing sequence of this raw string.
const char kSignInPage[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="dark">
<title>Quorvane - RetroAchievements sign-in</title>
<style>
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
  background: radial-gradient(circle at 50% 30%, #0f2a1b 0%, #04100a 70%); color: #d6e8dc;
  font-family: system-ui, sans-serif; }
.panel { width: 440px; max-width: calc(100% - 32px); box-sizing: border-box; padding: 28px 32px;
  border: 1px solid #96ffb4; background: rgba(4, 20, 12, 0.85);
  clip-path: polygon(18px 0, 100% 0, 100% calc(100% - 18px), calc(100% - 18px) 100%, 0 100%, 0 18px); }
h1 { margin: 0; color: #96ffb4; letter-spacing: 0.2em; font-size: 28px; }
.sub { margin: 4px 0 24px; color: #70927c; letter-spacing: 0.15em; font-size: 13px; }
label { display: block; margin: 14px 0 6px; color: #70927c; font-size: 12px; letter-spacing: 0.12em; }
input { width: 100%; box-sizing: border-box; padding: 10px; background: #03140b; color: #d6e8dc;
  border: 1px solid #70927c; font-size: 16px; }
button { width: 100%; margin-top: 22px; padding: 12px; background: #6edcd2; color: #03140b; border: 0;
  font-weight: bold; letter-spacing: 0.2em; font-size: 15px; cursor: pointer; }
button:disabled { opacity: 0.45; cursor: default; }
#message { min-height: 1.4em; margin: 16px 0 0; }
#message.ok { color: #96ffb4; }
#message.error { color: #ff6b6b; }
.note { margin-top: 20px; color: #70927c; font-size: 12px; line-height: 1.5; }
</style>
<script src="@BASE@/page.js" defer></script>
</head>
<body>
<main class="panel">
<h1>CALDRITH</h1>
<p class="sub">RETROACHIEVEMENTS SIGN-IN</p>
<form id="form" autocomplete="off">
<label for="username">USER NAME</label>
<input id="username" name="username" autocomplete="username" required autofocus>
<label for="password">PASSWORD</label>
<input id="password" name="password" type="password" autocomplete="current-password" required>
<button id="submit" type="submit">LOG IN</button>
</form>
<p id="message" role="status"></p>
<p class="note">Quorvane sends your user name and password to the RetroAchievements service once and keeps only
the login token it gets back. This page comes from Quorvane on your own computer, at an address made for this
sign-in alone, and closes down after you have signed in.</p>
</main>
</body>
</html>
)html";

// The script takes its base from the page's own path, so it needs no placeholder: "/abc/" and
// "/abc" both lead to "/abc/status". It polls once at load, which lets a reloaded page pick up a
// sign-in under way. While the state is busy it asks again every 500 ms; ok hides the form and
// ends the polling, and another state gives the button back. Submitting disables the button first,
// so one click sends one request, and a refused post shows its message without polling. A failed
// fetch or an answer that is not JSON ends in the offline text.
const char kSignInScript[] = R"js('use strict';
const base = location.pathname.replace(/\/$/, '');
const form = document.getElementById('form');
const button = document.getElementById('submit');
const message = document.getElementById('message');
const offline = 'Quorvane is not answering. Is it still running? Open this page again from its ACHIEVEMENTS tab.';

function show(text, kind) {
  message.textContent = text;
  message.className = kind || '';
}

async function poll() {
  try {
    const answer = await fetch(base + '/status', {cache: 'no-store'});
    const state = await answer.json();
    if (state.state === 'busy') {
      button.disabled = true;
      show('Signing in...');
      setTimeout(poll, 500);
    } else if (state.state === 'ok') {
      form.hidden = true;
      show(state.message, 'ok');
    } else {
      button.disabled = false;
      if (state.state === 'failed') show(state.message, 'error');
    }
  } catch (e) {
    button.disabled = false;
    show(offline, 'error');
  }
}

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  button.disabled = true;
  show('Signing in...');
  try {
    const answer = await fetch(base + '/login', {
      method: 'POST',
      headers: {'Content-Type': 'application/x-www-form-urlencoded'},
      body: new URLSearchParams(new FormData(form)).toString(),
    });
    const state = await answer.json();
    if (!answer.ok) {
      button.disabled = false;
      show(state.message, 'error');
      return;
    }
    poll();
  } catch (e) {
    button.disabled = false;
    show(offline, 'error');
  }
});

poll();
)js";

}  // namespace rt::ra
