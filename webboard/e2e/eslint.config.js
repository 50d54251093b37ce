// Lint of the board's page (browser ES modules) and of this browser test
// (Node.js, CommonJS): run as scripts/check.sh js does, from webboard/:
//   e2e/node_modules/.bin/eslint -c e2e/eslint.config.js page e2e
'use strict';

const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  { ignores: ['e2e/node_modules/'] },
  js.configs.recommended,
  {
    files: ['page/**/*.js'],
    languageOptions: { sourceType: 'module', globals: globals.browser },
  },
  {
    // Node.js, and the functions it hands to the page to run there.
    files: ['e2e/**/*.js'],
    languageOptions: { sourceType: 'commonjs', globals: { ...globals.node, ...globals.browser } },
  },
  {
    rules: {
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
      eqeqeq: 'error',
      'prefer-const': 'error',
      'no-var': 'error',
    },
  },
];
